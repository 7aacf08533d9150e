// The shadows that the Opportunity List View declares, which the client makes in the shadow frame.
// The opportunity's business component: a new stage brings the probability that goes with it. The
// opportunity's form: saving an opportunity at a closed stage asks the user first, and Cancel leaves it
// unsaved.

var KXStageProbability = {
    "Prospecting": 10, "Qualification": 25, "Proposal": 50, "Negotiation": 75, "Closed Won": 100,
    "Closed Lost": 0
};

var KXOpportunityShadow = ZORShadowClass(function () {
    this.AddPreSetFieldValueHandler("Stage", function (field, value) {
        if (KXStageProbability.hasOwnProperty(value))
            this.face.SetFieldValue("Probability", String(KXStageProbability[value]));
        return "ContinueOperation";
    });
});

var KXOpportunityFormShadow = ZORShadowClass(function () {
    this.AddPreInvokeHandler("WriteRecord", function (method, inputs) {
        var opportunity = this.face.GetBusComp();
        var stage = opportunity ? String(opportunity.GetFieldValue("Stage")) : "";
        if (stage.indexOf("Closed ") != 0) return "ContinueOperation";
        var question = "Close the opportunity \"" + opportunity.GetFieldValue("Name") + "\" as " +
            stage.substring(7).toLowerCase() + "? It leaves the pipeline.";
        return top._zor._zorapp.K_App.ShowMessage("MSGBOX_CONFIRM", question) ? "ContinueOperation"
                                                                               : "CancelOperation";
    });
});
